/*
 * Offers a list of ready texts once a password has been accepted. Both sets of controls are built
 * at once, with the list and its OK button hidden; onUnlockClicked() swaps them for the password
 * group, and nothing here swaps them back. onInsertClicked() then sends the selected row out
 * through retortChosen and closes the window.
 */
#include "forms/kodOdzywki.h"

#include "forms/Retorts.h"
#include "platform/Settings.h"
#include "store/Error.h"
#include "widgets/Colour.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/Fonts.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>

#include <limits>

namespace {

// Masks typed characters with "*" whatever the desktop style would use.
class AsteriskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Qt asks the style for the mask as a character code; other hints go on to the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Changes only the field's base colour and keeps the rest of its palette. The colour is resolved
// against the application's palette, not the field's own, whose base may already be red from a
// failed try.
void setBackground(QLineEdit *edit, const Colour &colour)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, colour.resolve(QApplication::palette()));
    edit->setPalette(palette);
}

} // namespace

TfmOdzywki::TfmOdzywki(QWidget *parent) : AccessoryDialog(parent, QStringLiteral("fmOdzywki"), QSize(531, 254))
{
    setObjectName(QStringLiteral("retortsWindow"));

    m_retortsGroup = new QGroupBox(QStringLiteral("   Wybierz....   "), this);
    m_retortsGroup->setObjectName(QStringLiteral("retortsGroup"));
    m_retortsGroup->setGeometry(8, 8, 513, 209);
    // An explicit hide keeps the group, and the list inside it, out of sight when the window
    // itself is shown.
    m_retortsGroup->hide();

    m_retortsList = new QListWidget(m_retortsGroup);
    m_retortsList->setObjectName(QStringLiteral("retortsList"));
    m_retortsList->setGeometry(16, 24, 481, 169);
    m_retortsList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The rows must stay in the order Retorts::rows() gives them.
    m_retortsList->setSortingEnabled(false);
    m_retortsList->setFont(Fonts::verdana(11));
    const QFontMetrics metrics(m_retortsList->font());
    for (const QString &row : Retorts::rows()) {
        auto *item = new QListWidgetItem(row, m_retortsList);
        // Fixes each row at 13 pixels high and 4 wider than its text, so a text of 200 pixels gets
        // 204 by 13. The metrics are taken after the font is set, or the widths would belong to
        // another face.
        item->setSizeHint(QSize(metrics.horizontalAdvance(row) + 4, 13));
    }

    m_insertButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    m_insertButton->setObjectName(QStringLiteral("insertButton"));
    m_insertButton->setGeometry(228, 224, 75, 25);
    m_insertButton->setDefault(true);
    m_insertButton->hide();
    connect(m_insertButton, &QPushButton::clicked, this, &TfmOdzywki::onInsertClicked);

    m_passwordGroup = new QGroupBox(QStringLiteral("Wprowadź hasło"), this);
    m_passwordGroup->setObjectName(QStringLiteral("passwordGroup"));
    m_passwordGroup->setGeometry(173, 64, 185, 105);

    m_passwordField = new QLineEdit(m_passwordGroup);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setGeometry(32, 36, 121, 21);
    // A line edit stops at 32767 characters by default and silently cuts what is longer; the limit
    // is lifted so that the comparison gets the whole text.
    m_passwordField->setMaxLength(std::numeric_limits<int>::max());
    auto *asterisks = new AsteriskStyle;
    // setStyle() does not take ownership, so the style is made a child of the field and is deleted
    // along with it.
    asterisks->setParent(m_passwordField);
    m_passwordField->setStyle(asterisks);
    m_passwordField->setEchoMode(QLineEdit::Password);

    m_unlockButton = new QPushButton(QStringLiteral("Wejdź"), m_passwordGroup);
    m_unlockButton->setObjectName(QStringLiteral("unlockButton"));
    m_unlockButton->setGeometry(56, 64, 73, 25);
    // Enter in the locked window must do nothing: only the hidden OK button is a default one.
    m_unlockButton->setAutoDefault(false);
    connect(m_unlockButton, &QPushButton::clicked, this, &TfmOdzywki::onUnlockClicked);

    // One chain serves both states, since Tab passes over hidden controls.
    setTabOrder(m_retortsList, m_insertButton);
    setTabOrder(m_insertButton, m_passwordField);
    setTabOrder(m_passwordField, m_unlockButton);
}

TfmOdzywki::~TfmOdzywki() = default;

// A mismatch turns the field red and leaves the text in place for another try; a match shows the
// list and clears the red.
void TfmOdzywki::onUnlockClicked()
{
    ErrorDisplay::guarded([&] {
        if (!Settings::retortsPasswordMatches(m_passwordField->text())) {
            setBackground(m_passwordField, Colours::clRed);
            return;
        }
        m_passwordGroup->hide();
        m_retortsGroup->show();
        m_insertButton->show();
        setBackground(m_passwordField, Colours::clWindow);
    });
}

void TfmOdzywki::onInsertClicked()
{
    ErrorDisplay::guarded([&] {
        const QList<QListWidgetItem *> selected = m_retortsList->selectedItems();
        // With nothing selected the index is -1, and the error below reads "List index out of
        // bounds (-1)".
        const int index = selected.isEmpty() ? -1 : m_retortsList->row(selected.first());
        if (index < 0)
            throw store::Error(QStringLiteral("List index out of bounds (%1)").arg(index));
        // The text goes out exactly as listed, trailing blank included, and directly connected
        // receivers have it before the window closes.
        emit retortChosen(m_retortsList->item(index)->text());
    });
    // OK closes the window even when taking the row failed.
    accept();
}
