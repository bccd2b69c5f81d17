// Text entry fields: the edit-field table and character filters, field access, event handling,
// the 8.3 file-name rule and the duplicate checks.
#pragma once

#include "platform/Platform.h"

// 1 when name (NUL-terminated) follows the 8.3 file-name rule, 0 otherwise (also when empty).
Boolean bJudgement8point3Format(const char* name);
