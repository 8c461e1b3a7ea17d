/*
 * Shows a text style on a read-only field and lets a double click change it through a modal
 * dialog. The field keeps colour, bold and italic in its own members and mirrors them in its
 * palette and font. On a double click it copies them into a new dialog, waits in exec(), and takes
 * them back only when the dialog reports Ok. Inside the dialog the combo box and the two check
 * boxes hold the values, and their signals restyle the preview line.
 */
#include "qtapps/qvconsole/settings/qvc_colorbutton.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The palette is changed on a copy and set back whole. QPalette::All covers the active, inactive
// and disabled groups, so the sample keeps its colour when the window loses the focus.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::All, QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

ColorButton::ColorButton(QWidget *dialogParent) : QLineEdit(nullptr), m_dialogParent(dialogParent)
{
    const QString sample = QStringLiteral(" Click to Change ");
    // 100 pixels, or what the sample needs in the widest style with this
    // desktop's font, so that the style is never shown cut.
    QFont widest = font();
    widest.setBold(true);
    widest.setItalic(true);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // With a frame of 1, a sample 104 pixels wide gives 104 + 2 + 8 = 114, while one of 80 gives
    // 90 and the minimum of 100 wins. The width is measured for bold italic, so setBold() and
    // setItalic() can change the font later without resizing the field.
    setFixedWidth(qMax(100, QFontMetrics(widest).horizontalAdvance(sample) + 2 * frame + 8));
    setReadOnly(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::All, backgroundRole(), Qt::white);
    setPalette(palette);
    setText(sample);
}

ColorButton::~ColorButton() = default;

void ColorButton::setColor(const QColor &color)
{
    m_color = color;
    setTextColor(this, color);
}

void ColorButton::setBold(bool bold)
{
    m_bold = bold;
    QFont font = this->font();
    font.setBold(bold);
    setFont(font);
}

void ColorButton::setItalic(bool italic)
{
    m_italic = italic;
    QFont font = this->font();
    font.setItalic(italic);
    setFont(font);
}

void ColorButton::mouseDoubleClickEvent(QMouseEvent *)
{
    // On the heap and guarded: the dialog is a child of the dialog parent,
    // which may go while the dialog runs its own event loop.
    QPointer<ColorButtonDialog> dialog = new ColorButtonDialog(m_dialogParent);
    // The dialog must have the current style before exec(), which returns only after it is closed;
    // otherwise Ok without a change would replace the style with the dialog's own starting values.
    dialog->setColor(m_color);
    dialog->setBold(m_bold);
    dialog->setItalic(m_italic);
    dialog->exec();
    if (!dialog)
        return;
    if (dialog->resultCode() == 1) {
        setColor(dialog->color());
        setBold(dialog->isBold());
        setItalic(dialog->isItalic());
    }
    // Closing only hides the dialog, so without this it would stay with its parent, one more for
    // each double click.
    delete dialog;
}

void ColorButton::mouseMoveEvent(QMouseEvent *)
{
    // No selecting by dragging: the text is a sample, not a value.
}

void ColorButton::keyPressEvent(QKeyEvent *event)
{
    // Keys neither edit nor move the cursor here; Escape and Enter go on to
    // the dialog that holds the field.
    event->ignore();
}

ColorButtonDialog::ColorButtonDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    auto *mainLayout = new QVBoxLayout(this);
    auto *firstRow = new QHBoxLayout;
    mainLayout->addLayout(firstRow);

    firstRow->addWidget(new QLabel(QStringLiteral("Color:")));
    m_colorList = new QComboBox;
    m_colorList->setMinimumWidth(120);
    firstRow->addWidget(m_colorList);
    auto *customButton = new QPushButton(QStringLiteral("..."));
    customButton->setFixedSize(20, 20);
    // Enter means "Ok", not another dialog.
    customButton->setAutoDefault(false);
    firstRow->addWidget(customButton);
    firstRow->setSpacing(0);
    firstRow->addSpacing(12);
    auto *styleBoxes = new QVBoxLayout;
    m_boldBox = new QCheckBox(QStringLiteral("Bold"));
    m_italicBox = new QCheckBox(QStringLiteral("Italic"));
    styleBoxes->addWidget(m_boldBox);
    styleBoxes->addWidget(m_italicBox);
    firstRow->addLayout(styleBoxes);
    firstRow->addStretch(1);

    const QStringList names = QColor::colorNames();
    for (const QString &name : names) {
        // A transparent style would make the text vanish.
        if (name == QLatin1String("transparent"))
            continue;
        m_colorList->addItem(name);
        // The colour is stored in the decoration role, where the list draws it as a swatch and
        // color() and findData() read it as the value.
        m_colorList->setItemData(m_colorList->count() - 1, QColor::fromString(name), Qt::DecorationRole);
    }
    // This entry has to stay last: setColor() finds it as count() - 1 and overwrites its colour.
    // It starts black, but the name black stands earlier and is found first.
    m_colorList->addItem(QStringLiteral("- custom -"));
    m_colorList->setItemData(m_colorList->count() - 1, QColor(Qt::black), Qt::DecorationRole);

    m_preview = new QLineEdit(QStringLiteral("   Click to Change   "));
    mainLayout->addWidget(m_preview);
    mainLayout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("Ok"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    mainLayout->addLayout(buttons);

    setWindowTitle(QStringLiteral("Set Style"));
    setModal(true);

    connect(customButton, &QPushButton::clicked, this, &ColorButtonDialog::custom);
    connect(m_colorList, &QComboBox::currentIndexChanged, this, &ColorButtonDialog::colorChanged);
    connect(m_boldBox, &QCheckBox::stateChanged, this, &ColorButtonDialog::boldChanged);
    connect(m_italicBox, &QCheckBox::stateChanged, this, &ColorButtonDialog::italicChanged);
    connect(ok, &QPushButton::clicked, this, &ColorButtonDialog::okClicked);
    connect(cancel, &QPushButton::clicked, this, &ColorButtonDialog::cancelClicked);
    m_resultCode = 0;
}

void ColorButtonDialog::setColor(const QColor &color)
{
    // Several names can share one colour, as aqua and cyan do. The first match is taken, so the
    // list may show another name than the one picked before, while the colour stays the same.
    const int found = m_colorList->findData(color, Qt::DecorationRole);
    if (found >= 0) {
        // The preview is set here as well: the first name is current from
        // construction, so selecting it changes no index.
        m_colorList->setCurrentIndex(found);
        colorChanged(found);
        return;
    }
    // Shown through colorChanged() also when "- custom -" is current already.
    const int customIndex = m_colorList->count() - 1;
    m_colorList->setItemData(customIndex, color, Qt::DecorationRole);
    m_colorList->setCurrentIndex(customIndex);
    colorChanged(customIndex);
}

QColor ColorButtonDialog::color() const
{
    const int index = m_colorList->currentIndex();
    if (index < 0)
        return Qt::black;
    return m_colorList->itemData(index, Qt::DecorationRole).value<QColor>();
}

void ColorButtonDialog::setBold(bool bold)
{
    m_boldBox->setChecked(bold);
}

bool ColorButtonDialog::isBold() const
{
    return m_boldBox->isChecked();
}

void ColorButtonDialog::setItalic(bool italic)
{
    m_italicBox->setChecked(italic);
}

bool ColorButtonDialog::isItalic() const
{
    return m_italicBox->isChecked();
}

void ColorButtonDialog::colorChanged(int index)
{
    const QColor color =
        index < 0 ? QColor(Qt::black) : m_colorList->itemData(index, Qt::DecorationRole).value<QColor>();
    setTextColor(m_preview, color);
}

void ColorButtonDialog::boldChanged()
{
    QFont font = m_preview->font();
    font.setBold(m_boldBox->isChecked());
    m_preview->setFont(font);
}

void ColorButtonDialog::italicChanged()
{
    QFont font = m_preview->font();
    font.setItalic(m_italicBox->isChecked());
    m_preview->setFont(font);
}

void ColorButtonDialog::custom()
{
    // getColor() returns an invalid colour when the picker is cancelled, and the style is then
    // left alone. A chosen colour goes through setColor(), so one that equals a named colour
    // selects that name.
    const QColor chosen = QColorDialog::getColor(color(), this);
    if (chosen.isValid())
        setColor(chosen);
}

void ColorButtonDialog::okClicked()
{
    // Hiding the dialog ends exec(), and the caller reads the code next, so it is set first.
    // Closing the dialog in another way leaves the 0 given in the constructor.
    m_resultCode = 1;
    hide();
}

void ColorButtonDialog::cancelClicked()
{
    m_resultCode = 0;
    hide();
}
