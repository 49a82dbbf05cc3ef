/*
 * Looks up Polish names and descriptions for controls and sets them as the widgets' accessible
 * properties. The constexpr array feeds a hash that is built on first use, and lookup() reads it
 * by a key joined from a window class and an objectName. apply() walks one window and its
 * descendants through name(), which leaves a widget without an entry as it was.
 * applyToEveryWindow() runs apply() on the windows that exist at the call, and its event filter
 * runs it on later ones. The object names must therefore be set before a window is shown or before
 * control returns to the event loop.
 */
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

// Both the key and the entry's texts are pointers to string literals, which live as long as the
// program, so rows and entries can be copied freely without owning anything.
struct Row {
    const char *key;
    Entry entry;
};

// clang-format off
constexpr Row Table[] = {
    // The chat window.
    {"MainWindow/conversationView", {"Rozmowa", "Wiersze rozmowy, najnowszy na dole. Ctrl+F szuka w rozmowie, prawy przycisk myszy otwiera menu."}},
    {"MainWindow/usersList", {"Obecni", "Nicki osób obecnych w rozmowie."}},
    {"MainWindow/usersSeparator", {"Separator", "Linia między rozmową a listą obecnych."}},
    {"MainWindow/composePanel", {"Pisanie", "Pole wiadomości, przycisk wysyłania i opcje."}},
    {"MainWindow/composeBackground", {"Tło panelu", "Tło dolnego panelu."}},
    {"MainWindow/messageLabel", {"Tekst:", "Opis pola wiadomości."}},
    {"MainWindow/messageField", {"Tekst wiadomości", "Wpisz wiadomość i naciśnij Enter, aby ją wysłać."}},
    {"MainWindow/sendButton", {"Wyślij", "Wysyła wpisany tekst do rozmowy."}},
    {"MainWindow/optionsGroup", {"Opcje", "Przyciski opcji rozmowy."}},
    {"MainWindow/saveButton", {"Zapisz rozmowę", "Zapisuje całą rozmowę do pliku tekstowego."}},
    {"MainWindow/hideTextButton", {"Ukryj lub pokaż tekst", "Ukrywa tekst rozmowy albo pokazuje go z powrotem."}},
    {"MainWindow/retortsButton", {"Odzywki", "Otwiera listę gotowych odzywek."}},
    {"MainWindow/toolsButton", {"Dodatki", "Otwiera okno szybkiego uruchamiania narzędzi."}},
    {"MainWindow/statusBar", {"Pasek stanu", "Twój nick, folder rozmowy i ścieżka programu."}},
    {"MainWindow/sendProgress", {"Postęp wysyłania", "Pokazuje, że wiadomość jest wysyłana."}},
    {"MainWindow/FindBar", {"Szukanie w rozmowie", "Pasek szukania; Esc go zamyka."}},
    {"MainWindow/FindText", {"Szukany tekst", "Wielkość liter nie ma znaczenia, a słowo wpisane bez polskich znaków znajduje się także z nimi. Enter: następne, Shift+Enter: poprzednie."}},
    {"MainWindow/FindClear", {"Wyczyść", "Usuwa szukany tekst."}},
    {"MainWindow/FindPrevious", {"Poprzednie", "Przechodzi do poprzedniego znalezionego miejsca."}},
    {"MainWindow/FindNext", {"Następne", "Przechodzi do następnego znalezionego miejsca."}},
    {"MainWindow/FindAll", {"Zaznacz wszystkie", "Zaznacza wszystkie znalezione miejsca, nie tylko bieżące."}},
    {"MainWindow/FindCase", {"Uwzględniaj wielkość liter", "Szuka liter tylko tej samej wielkości."}},
    {"MainWindow/FindCount", {"Wynik szukania", "Które znalezione miejsce jest bieżące i ile ich jest."}},
    {"MainWindow/FindClose", {"Zamknij szukanie", "Zamyka pasek szukania i usuwa zaznaczenia."}},
    // The settings window.
    {"TfmSet/settingsGroup", {"Ustawienia", "Folder rozmowy i nick."}},
    {"TfmSet/folderLabel", {"Nazwa serwera:", "Opis pola folderu rozmowy."}},
    {"TfmSet/folderField", {"Nazwa serwera", "Ścieżka wspólnego folderu rozmowy, najwyżej 17 znaków."}},
    {"TfmSet/nickLabel", {"Nick (lub imię)", "Opis pola nicka."}},
    {"TfmSet/nickField", {"Nick", "Twój nick w rozmowie, najwyżej 13 znaków."}},
    {"TfmSet/joinButton", {"OK", "Dołącza do rozmowy w podanym folderze pod podanym nickiem."}},
    {"TfmSet/joinStatus", {"Stan", "Co poszło nie tak przy dołączaniu."}},
    // Message to the author.
    {"TfmMessage/messageText", {"Treść wiadomości", "Wiadomość do autora programu."}},
    {"TfmMessage/sendToAuthorButton", {"Wyślij do autora", "Przekazuje wiadomość programowi pocztowemu."}},
    // Retorts.
    {"TfmOdzywki/retortsGroup", {"Wybierz", "Lista odzywek i przycisk OK."}},
    {"TfmOdzywki/retortsList", {"Odzywki", "Gotowe odzywki; wybrana trafia do pola wiadomości."}},
    {"TfmOdzywki/insertButton", {"OK", "Wstawia wybraną odzywkę do pola wiadomości."}},
    {"TfmOdzywki/passwordGroup", {"Wprowadź hasło", "Pole hasła listy odzywek."}},
    {"TfmOdzywki/passwordField", {"Hasło", "Hasło, które otwiera listę odzywek."}},
    {"TfmOdzywki/unlockButton", {"Wejdź", "Sprawdza hasło i pokazuje listę odzywek."}},
    // Quick launch.
    {"TfmAdd/introLabel", {"Szybki dostęp", "Opis okna szybkiego dostępu do narzędzi."}},
    {"TfmAdd/toolsGroup", {"Narzędzia", "Przyciski uruchamiające narzędzia pulpitu."}},
    {"TfmAdd/calculatorButton", {"Kalkulator", "Uruchamia kalkulator."}},
    {"TfmAdd/notepadButton", {"Notatnik", "Uruchamia edytor tekstu."}},
    {"TfmAdd/cdPlayerButton", {"Odtwarzacz CD", "Uruchamia odtwarzacz płyt."}},
    {"TfmAdd/phoneButton", {"Telefon", "Uruchamia program do dzwonienia."}},
    {"TfmAdd/paintButton", {"Paint", "Uruchamia program do rysowania."}},
    {"TfmAdd/diskCheckButton", {"Skandisk", "Uruchamia sprawdzanie dysku."}},
    {"TfmAdd/defragmentButton", {"Defragmentacja", "Uruchamia narzędzie dysków."}},
    {"TfmAdd/diskCleanupButton", {"Porządkowanie dysku", "Uruchamia porządkowanie dysku."}},
    {"TfmAdd/mixerButton", {"Mixer", "Uruchamia mikser dźwięku."}},
    {"TfmAdd/characterMapButton", {"Tablica znaków", "Uruchamia tablicę znaków."}},
    {"TfmAdd/fileManagerButton", {"Eksplorator", "Uruchamia menedżer plików."}},
    {"TfmAdd/clipboardButton", {"Podgląd schowka", "Uruchamia podgląd schowka."}},
    {"TfmAdd/closeButton", {"Zamknij", "Zamyka okno szybkiego dostępu."}},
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
    // The lambda runs once, on the first call, and later calls return the same hash. If two rows
    // had the same key, the later one would replace the earlier, so keys must stay unique.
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
    // Without an objectName the key would end at the slash and match no row, so the lookup is
    // spared.
    if (widget->objectName().isEmpty())
        return;
    // window() gives the nearest ancestor that is a window, so a button in a dialog owned by the
    // main window is looked up under the dialog's class. The meta-object reports the class as
    // Q_OBJECT declared it: a window class without that macro would appear under its base class's
    // name and miss its rows.
    const QString windowClass = QString::fromLatin1(widget->window()->metaObject()->className());
    if (const auto entry = lookup(windowClass, widget->objectName())) {
        // Both texts are overwritten on each pass, so a description set elsewhere on a listed
        // control lasts only until its window is next shown.
        widget->setAccessibleName(QString::fromUtf8(entry->name));
        widget->setAccessibleDescription(QString::fromUtf8(entry->description));
    }
}

// Sits on the application object, so it sees the events of all widgets. It catches windows at two
// moments: when they are shown, and when they are added as a child of another object. A window
// without a parent gets only the first.
class ShowWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Child widgets get Show events too. The isWindow() test below keeps the work to one pass
        // per shown window instead of one per control.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow())
                apply(widget);
        } else if (event->type() == QEvent::ChildAdded) {
            // A window made for later (hidden until needed) is named as soon as its constructor
            // has built its controls, so that a reader walking the tree finds it named.
            QObject *child = static_cast<QChildEvent *>(event)->child();
            // ChildAdded arrives while the child is still being constructed, when its controls do
            // not exist yet. The queued call runs from the event loop, after the constructor has
            // returned.
            if (child->isWidgetType() && static_cast<QWidget *>(child)->isWindow())
                QMetaObject::invokeMethod(
                    this,
                    [window = QPointer<QWidget>(static_cast<QWidget *>(child))] {
                        // The window may have been deleted between the event and the queued call.
                        // QPointer is then null and nothing is done.
                        if (window)
                            apply(window);
                    },
                    Qt::QueuedConnection);
        }
        // False lets the event go on to its receiver, as the filter only observes.
        return false;
    }
};

} // namespace

std::optional<Entry> lookup(const QString &windowClass, const QString &objectName)
{
    // For "MainWindow" and "sendButton" the key is "MainWindow/sendButton". The match is exact and
    // case-sensitive, so renaming a class or an objectName needs the same change in the table.
    const auto found = table().constFind(windowClass + QLatin1Char('/') + objectName);
    if (found == table().constEnd())
        return std::nullopt;
    return *found;
}

void apply(QWidget *window)
{
    name(window);
    // The search is recursive, so controls nested in groups and panels are reached as well.
    for (QWidget *child : window->findChildren<QWidget *>())
        name(child);
}

void addClearButton(QLineEdit *field, const QString &objectName)
{
    // Enabling comes first because it creates the tool button that findChild() looks for. The
    // search takes the first tool button it finds, so call this before adding other buttons to the
    // field.
    field->setClearButtonEnabled(true);
    if (auto *button = field->findChild<QToolButton *>())
        button->setObjectName(objectName);
}

void applyToEveryWindow(QObject *owner)
{
    // The owner is the watcher's parent: deleting it deletes the watcher, and Qt then drops the
    // filter. The application object must already exist. Each call adds another watcher, so one
    // call is enough.
    qApp->installEventFilter(new ShowWatcher(owner));
    // Hidden top-level windows are in this list too, so they are named here without waiting for
    // their first Show.
    for (QWidget *window : QApplication::topLevelWidgets())
        apply(window);
}

} // namespace AccessibleNames
