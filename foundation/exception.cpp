/*
 * Constructing an error-ID exception at once prints its message and ID as one console line.
 */
#include "foundation/exception.h"
#include "foundation/console.h"

#include <cstdio>

namespace vemora {

ExceptionDebuggErrorID::ExceptionDebuggErrorID(long id, const std::string& message)
    : message_(message), id_(id)
{
    show_error_id();
}

void ExceptionDebuggErrorID::show_error_id() const
{
    console_printf("Exception error: %s  ID: %d\n", message_.c_str(), static_cast<int>(id_));
}

} // namespace vemora
