// The whole platform layer: object services, the toolkit and the printing system.
#pragma once

#include "platform/CoreServices.h"
#include "platform/Printing.h"
#include "platform/Toolkit.h"
#include "platform/ToolkitObserver.h"
#include "platform/Waiting.h"
