// What the services of both systems share: the title a message box is
// given when the caller names none. Only the services read it.
#pragma once

#include "platform/services.h"

namespace folivex {

// "信息：", the title of a message box given none.
const Text& DefaultMessageTitle();

}  // namespace folivex
