#pragma once

class QCoreApplication;

// Qt's own texts (standard buttons, the file dialog, context menus of text fields) in Polish,
// whatever the user's locale, since every text of the program is Polish. Our own texts never pass
// through a translator, so they stay as written. False when the translations are not installed;
// the program then goes on with Qt's English texts.
namespace QtTranslation {
bool installPolish(QCoreApplication &application);
}
