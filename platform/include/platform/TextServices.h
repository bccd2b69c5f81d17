// Text services of the platform layer: the byte classifier for multi-byte text.
#pragma once

#include "platform/CoreServices.h"

using Ptr = char*;
using ScriptCode = SInt16;

// Script codes the classifier knows.
constexpr ScriptCode smRoman = 0;
constexpr ScriptCode smJapanese = 1;          // Shift-JIS bytes
constexpr ScriptCode smUnicodeScript = 0x7E;  // UTF-8 bytes

// Byte types of CharacterByteType.
constexpr SInt16 smSingleByte = 0;
constexpr SInt16 smFirstByte = -1;
constexpr SInt16 smLastByte = 1;
constexpr SInt16 smMiddleByte = 2;

// Type of the byte at textOffset in textBuf under the script's encoding, judged from the bytes
// at and before it only (the buffer has no length); smSingleByte for a null buffer, a negative
// offset or a script without multi-byte characters.
SInt16 CharacterByteType(Ptr textBuf, SInt16 textOffset, ScriptCode script);

// Language codes of the text service.
constexpr SInt16 langEnglish = 0;
constexpr SInt16 langJapanese = 11;

struct ScriptLanguageRecord {
  ScriptCode fScript;
  SInt16 fLanguage;
};

// The script and language of the text service in use: those of the system script (Roman and
// English unless the system script is set to Japanese, see platform/EditText.h).
OSStatus GetTextServiceLanguage(ScriptLanguageRecord* language);
