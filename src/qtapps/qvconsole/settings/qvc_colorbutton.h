// A text style (colour, bold, italic) shown and edited in place: the field
// draws " Click to Change " in its own style, and a double click opens the
// "Set Style" dialog. Nothing is written to the settings here; whoever holds
// the button reads its style back.
#pragma once

#include <QColor>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

class QCheckBox;
class QComboBox;

class ColorButton : public QLineEdit
{
    Q_OBJECT

public:
    // dialogParent becomes the parent of the style dialogs the button opens;
    // the field itself starts without a parent (a layout adopts it).
    explicit ColorButton(QWidget *dialogParent);
    ~ColorButton() override;

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setBold(bool bold);
    bool bold() const { return m_bold; }
    void setItalic(bool italic);
    bool italic() const { return m_italic; }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_dialogParent;
    QColor m_color = Qt::black;
    bool m_bold = false;
    bool m_italic = false;
};

// "Set Style": a named colour or any colour from the platform's picker, Bold
// and Italic, and a preview. resultCode() is 1 after "Ok" and 0 otherwise.
class ColorButtonDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ColorButtonDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // Selects the first entry of that colour, or "- custom -" holding it.
    void setColor(const QColor &color);
    QColor color() const;
    void setBold(bool bold);
    bool isBold() const;
    void setItalic(bool italic);
    bool isItalic() const;
    int resultCode() const { return m_resultCode; }

private slots:
    void colorChanged(int index);
    void boldChanged();
    void italicChanged();
    void custom();
    void okClicked();
    void cancelClicked();

private:
    QCheckBox *m_boldBox;
    QCheckBox *m_italicBox;
    QComboBox *m_colorList;
    QLineEdit *m_preview;
    int m_resultCode = 0;
};
