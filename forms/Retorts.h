#pragma once

#include <QStringList>

// The canned retorts of the retorts window, in their fixed order. A trailing blank belongs to its
// row: it goes into the entry field with it, ready for the next word.
namespace Retorts {

const QStringList &rows();

} // namespace Retorts
