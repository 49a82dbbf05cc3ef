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
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void setBackground(QLineEdit *edit, const Colour &colour)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, colour.resolve(QApplication::palette()));
    edit->setPalette(palette);
}

} // namespace

TfmOdzywki::TfmOdzywki(QWidget *parent) : AccessoryDialog(parent, QStringLiteral("fmOdzywki"), QSize(531, 254))
{
    setObjectName(QStringLiteral("fmOdzywki"));

    GroupBox1 = new QGroupBox(QStringLiteral("   Wybierz....   "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 513, 209);
    GroupBox1->hide();

    Odzywki = new QListWidget(GroupBox1);
    Odzywki->setObjectName(QStringLiteral("Odzywki"));
    Odzywki->setGeometry(16, 24, 481, 169);
    Odzywki->setSelectionMode(QAbstractItemView::SingleSelection);
    Odzywki->setSortingEnabled(false);
    Odzywki->setFont(Fonts::verdana(11));
    const QFontMetrics metrics(Odzywki->font());
    for (const QString &row : Retorts::rows()) {
        auto *item = new QListWidgetItem(row, Odzywki);
        item->setSizeHint(QSize(metrics.horizontalAdvance(row) + 4, 13));
    }

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(228, 224, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn1->hide();
    connect(BitBtn1, &QPushButton::clicked, this, &TfmOdzywki::BitBtn1Click);

    GroupBox2 = new QGroupBox(QStringLiteral("Wprowadź hasło"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(173, 64, 185, 105);

    Edit1 = new QLineEdit(GroupBox2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(32, 36, 121, 21);
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    auto *asterisks = new AsteriskStyle;
    asterisks->setParent(Edit1);
    Edit1->setStyle(asterisks);
    Edit1->setEchoMode(QLineEdit::Password);

    Button1 = new QPushButton(QStringLiteral("Wejdź"), GroupBox2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(56, 64, 73, 25);
    // Enter in the locked window must do nothing: only the hidden OK button is a default one.
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TfmOdzywki::Button1Click);

    setTabOrder(Odzywki, BitBtn1);
    setTabOrder(BitBtn1, Edit1);
    setTabOrder(Edit1, Button1);
}

TfmOdzywki::~TfmOdzywki() = default;

void TfmOdzywki::Button1Click()
{
    ErrorDisplay::guarded([&] {
        if (!Settings::retortsPasswordMatches(Edit1->text())) {
            setBackground(Edit1, Colours::clRed);
            return;
        }
        GroupBox2->hide();
        GroupBox1->show();
        BitBtn1->show();
        setBackground(Edit1, Colours::clWindow);
    });
}

void TfmOdzywki::BitBtn1Click()
{
    ErrorDisplay::guarded([&] {
        const QList<QListWidgetItem *> selected = Odzywki->selectedItems();
        const int index = selected.isEmpty() ? -1 : Odzywki->row(selected.first());
        if (index < 0)
            throw store::Error(QStringLiteral("List index out of bounds (%1)").arg(index));
        emit retortChosen(Odzywki->item(index)->text());
    });
    // OK closes the window even when taking the row failed.
    accept();
}
