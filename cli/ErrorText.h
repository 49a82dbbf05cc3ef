#pragma once

#include "store/Error.h"

#include <QString>

#include <exception>

namespace cli {

// The text a user reads for a failure: the store's own text, else what the exception says.
inline QString errorText(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const store::Error *>(&e))
        return error->text();
    return QString::fromUtf8(e.what());
}

} // namespace cli
