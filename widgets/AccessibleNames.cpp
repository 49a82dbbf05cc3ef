#include "widgets/AccessibleNames.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace AccessibleNames {
namespace {

struct Row {
    const char *key;
    Entry entry;
};

// clang-format off
constexpr Row Table[] = {
    // The chat window.
    {"TMainForm/Dialog", {"Rozmowa", "Wiersze rozmowy, najnowszy na dole. Ctrl+F szuka w rozmowie, prawy przycisk myszy otwiera menu."}},
    {"TMainForm/Users", {"Obecni", "Nicki osób obecnych w rozmowie."}},
    {"TMainForm/Panel4", {"Separator", "Linia między rozmową a listą obecnych."}},
    {"TMainForm/Panel1", {"Pisanie", "Pole wiadomości, przycisk wysyłania i opcje."}},
    {"TMainForm/belka1", {"Tło panelu", "Tło dolnego panelu."}},
    {"TMainForm/Label1", {"Tekst:", "Opis pola wiadomości."}},
    {"TMainForm/Tekst", {"Tekst wiadomości", "Wpisz wiadomość i naciśnij Enter, aby ją wysłać."}},
    {"TMainForm/Button1", {"Wyślij", "Wysyła wpisany tekst do rozmowy."}},
    {"TMainForm/GroupBox1", {"Opcje", "Przyciski opcji rozmowy."}},
    {"TMainForm/SpeedButton1", {"Zapisz rozmowę", "Zapisuje całą rozmowę do pliku tekstowego."}},
    {"TMainForm/SpeedButton2", {"Ukryj lub pokaż tekst", "Ukrywa tekst rozmowy albo pokazuje go z powrotem."}},
    {"TMainForm/SpeedButton3", {"Odzywki", "Otwiera listę gotowych odzywek."}},
    {"TMainForm/SpeedButton4", {"Dodatki", "Otwiera okno szybkiego uruchamiania narzędzi."}},
    {"TMainForm/Info", {"Pasek stanu", "Twój nick, folder rozmowy i ścieżka programu."}},
    {"TMainForm/Bajer1", {"Postęp wysyłania", "Pokazuje, że wiadomość jest wysyłana."}},
    {"TMainForm/FindBar", {"Szukanie w rozmowie", "Pasek szukania; Esc go zamyka."}},
    {"TMainForm/FindText", {"Szukany tekst", "Wielkość liter nie ma znaczenia, a słowo wpisane bez polskich znaków znajduje się także z nimi. Enter: następne, Shift+Enter: poprzednie."}},
    {"TMainForm/FindClear", {"Wyczyść", "Usuwa szukany tekst."}},
    {"TMainForm/FindPrevious", {"Poprzednie", "Przechodzi do poprzedniego znalezionego miejsca."}},
    {"TMainForm/FindNext", {"Następne", "Przechodzi do następnego znalezionego miejsca."}},
    {"TMainForm/FindAll", {"Zaznacz wszystkie", "Zaznacza wszystkie znalezione miejsca, nie tylko bieżące."}},
    {"TMainForm/FindCase", {"Uwzględniaj wielkość liter", "Szuka liter tylko tej samej wielkości."}},
    {"TMainForm/FindCount", {"Wynik szukania", "Które znalezione miejsce jest bieżące i ile ich jest."}},
    {"TMainForm/FindClose", {"Zamknij szukanie", "Zamyka pasek szukania i usuwa zaznaczenia."}},
    // The settings window.
    {"TfmSet/GroupBox1", {"Ustawienia", "Folder rozmowy i nick."}},
    {"TfmSet/Label1", {"Nazwa serwera:", "Opis pola folderu rozmowy."}},
    {"TfmSet/Edit1", {"Nazwa serwera", "Ścieżka wspólnego folderu rozmowy, najwyżej 17 znaków."}},
    {"TfmSet/Label2", {"Nick (lub imię)", "Opis pola nicka."}},
    {"TfmSet/Edit2", {"Nick", "Twój nick w rozmowie, najwyżej 13 znaków."}},
    {"TfmSet/Button2", {"OK", "Dołącza do rozmowy w podanym folderze pod podanym nickiem."}},
    {"TfmSet/StatusBar1", {"Stan", "Co poszło nie tak przy dołączaniu."}},
    // Message to the author.
    {"TfmMessage/re", {"Treść wiadomości", "Wiadomość do autora programu."}},
    {"TfmMessage/SpeedButton1", {"Wyślij do autora", "Przekazuje wiadomość programowi pocztowemu."}},
    // Retorts.
    {"TfmOdzywki/GroupBox1", {"Wybierz", "Lista odzywek i przycisk OK."}},
    {"TfmOdzywki/Odzywki", {"Odzywki", "Gotowe odzywki; wybrana trafia do pola wiadomości."}},
    {"TfmOdzywki/BitBtn1", {"OK", "Wstawia wybraną odzywkę do pola wiadomości."}},
    {"TfmOdzywki/GroupBox2", {"Wprowadź hasło", "Pole hasła listy odzywek."}},
    {"TfmOdzywki/Edit1", {"Hasło", "Hasło, które otwiera listę odzywek."}},
    {"TfmOdzywki/Button1", {"Wejdź", "Sprawdza hasło i pokazuje listę odzywek."}},
    // Quick launch.
    {"TfmAdd/Label1", {"Szybki dostęp", "Opis okna szybkiego dostępu do narzędzi."}},
    {"TfmAdd/GroupBox1", {"Narzędzia", "Przyciski uruchamiające narzędzia pulpitu."}},
    {"TfmAdd/SpeedButton1", {"Kalkulator", "Uruchamia kalkulator."}},
    {"TfmAdd/SpeedButton2", {"Notatnik", "Uruchamia edytor tekstu."}},
    {"TfmAdd/SpeedButton3", {"Odtwarzacz CD", "Uruchamia odtwarzacz płyt."}},
    {"TfmAdd/SpeedButton4", {"Telefon", "Uruchamia program do dzwonienia."}},
    {"TfmAdd/SpeedButton5", {"Paint", "Uruchamia program do rysowania."}},
    {"TfmAdd/SpeedButton6", {"Skandisk", "Uruchamia sprawdzanie dysku."}},
    {"TfmAdd/SpeedButton7", {"Defragmentacja", "Uruchamia narzędzie dysków."}},
    {"TfmAdd/SpeedButton8", {"Porządkowanie dysku", "Uruchamia porządkowanie dysku."}},
    {"TfmAdd/SpeedButton9", {"Mixer", "Uruchamia mikser dźwięku."}},
    {"TfmAdd/SpeedButton10", {"Tablica znaków", "Uruchamia tablicę znaków."}},
    {"TfmAdd/SpeedButton11", {"Eksplorator", "Uruchamia menedżer plików."}},
    {"TfmAdd/SpeedButton12", {"Podgląd schowka", "Uruchamia podgląd schowka."}},
    {"TfmAdd/SpeedButton13", {"Zamknij", "Zamyka okno szybkiego dostępu."}},
    // History.
    {"HistoryWindow/SzukajClear", {"Wyczyść", "Usuwa szukany tekst."}},
    {"HistoryWindow/Szukaj", {"Szukany tekst", "Tekst szukany we wszystkich zapisanych rozmowach; Enter szuka."}},
    {"HistoryWindow/SzukajButton", {"Szukaj", "Szuka tekstu we wszystkich zapisanych rozmowach."}},
    {"HistoryWindow/Rozmowy", {"Rozmowy", "Zapisane rozmowy, najnowsza na górze: data, folder i liczba trafień."}},
    {"HistoryWindow/Podglad", {"Treść rozmowy", "Wiersze wybranej rozmowy z godziną, o której nadeszły."}},
    {"HistoryWindow/Stan", {"Podsumowanie", "Ile jest rozmów albo ile trafień dało szukanie."}},
};
// clang-format on

const QHash<QString, Entry> &table()
{
    static const QHash<QString, Entry> rows = [] {
        QHash<QString, Entry> all;
        for (const Row &row : Table)
            all.insert(QString::fromUtf8(row.key), row.entry);
        return all;
    }();
    return rows;
}

// Each control by the window it is in: a window's children include the windows it owns.
void name(QWidget *widget)
{
    if (widget->objectName().isEmpty())
        return;
    const QString windowClass = QString::fromLatin1(widget->window()->metaObject()->className());
    if (const auto entry = lookup(windowClass, widget->objectName())) {
        widget->setAccessibleName(QString::fromUtf8(entry->name));
        widget->setAccessibleDescription(QString::fromUtf8(entry->description));
    }
}

class ShowWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow())
                apply(widget);
        } else if (event->type() == QEvent::ChildAdded) {
            // A window made for later (hidden until needed) is named as soon as its constructor
            // has built its controls, so that a reader walking the tree finds it named.
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType() && static_cast<QWidget *>(child)->isWindow())
                QMetaObject::invokeMethod(
                    this,
                    [window = QPointer<QWidget>(static_cast<QWidget *>(child))] {
                        if (window)
                            apply(window);
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

std::optional<Entry> lookup(const QString &windowClass, const QString &objectName)
{
    const auto found = table().constFind(windowClass + QLatin1Char('/') + objectName);
    if (found == table().constEnd())
        return std::nullopt;
    return *found;
}

void apply(QWidget *window)
{
    name(window);
    for (QWidget *child : window->findChildren<QWidget *>())
        name(child);
}

void addClearButton(QLineEdit *field, const QString &objectName)
{
    field->setClearButtonEnabled(true);
    if (auto *button = field->findChild<QToolButton *>())
        button->setObjectName(objectName);
}

void applyToEveryWindow(QObject *owner)
{
    qApp->installEventFilter(new ShowWatcher(owner));
    for (QWidget *window : QApplication::topLevelWidgets())
        apply(window);
}

} // namespace AccessibleNames
