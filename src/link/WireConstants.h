#pragma once

#include <string_view>

// The fixed parts of the transport text encoding. The server peer decodes with the same
// values, so changing any of them breaks the conversation with every deployed server.
namespace wire {

// Characters a Base64 text with line breaks can hold, and what each becomes on the wire,
// position by position. The substitutes are distinct printable characters, so the wire never
// holds CR or LF and one character is one byte.
inline constexpr std::string_view kBase64Characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n";
inline constexpr std::string_view kSubstitutes =
    "_t@3}CB]dv(TnVW>hezcM&4+GN517*XE$,A%Ip=u0U-Dw.kKPrs9O6QFlLjfSHg2aq{";
static_assert(kBase64Characters.size() == kSubstitutes.size());

// Appended after the substitution; tells our own encoding apart from plain Base64.
inline constexpr char kMarker = '^';
// The padding's substitute is replaced once more by this character on the wire.
inline constexpr char kPaddingReplacement = '!';

// A line break follows every line of this many Base64 characters, also the last one unless
// it ends in padding.
inline constexpr int kBase64LineLength = 76;

} // namespace wire
