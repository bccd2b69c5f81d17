// The clipboard ("scrap") of the platform layer: flavours of data, each a type code and bytes.
#pragma once

#include "platform/CoreServices.h"

struct PfScrapObject;
using ScrapRef = PfScrapObject*;
using ScrapFlavorType = OSType;
using ScrapFlavorFlags = UInt32;

constexpr ScrapFlavorType kScrapFlavorTypeText = PfFourCC("TEXT");     // bytes of the system script
constexpr ScrapFlavorType kScrapFlavorTypeUnicode = PfFourCC("utxt");  // UTF-16, host order
constexpr ScrapFlavorFlags kScrapFlavorMaskNone = 0;

constexpr OSStatus noScrapErr = -100;  // no clipboard
constexpr OSStatus noTypeErr = -102;   // the clipboard lacks the flavour
constexpr OSStatus scrapPromiseNotKeptErr = -25320;

// The current clipboard, borrowed; it lives as long as the process.
OSStatus GetCurrentScrap(ScrapRef* outScrap);
// Empties the clipboard.
OSStatus ClearCurrentScrap();
// Adds or replaces one flavour with a copy of size bytes.
OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flags,
                        SInt32 flavorSize, const void* flavorData);
// The size of the flavour; noTypeErr when the clipboard lacks it.
OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, SInt32* outSize);
// Copies at most *ioSize bytes of the flavour and sets *ioSize to the bytes copied.
OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, SInt32* ioSize,
                            void* destination);
