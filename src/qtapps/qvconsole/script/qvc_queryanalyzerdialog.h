// QueryAnalyzerDialog: the "Query Analyser" page of the main area, where
// the problem-query tests are run and their findings shown.
#pragma once

#include <QWidget>

class QueryAnalyzerDialog : public QWidget
{
    Q_OBJECT

public:
    explicit QueryAnalyzerDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
};
