// Mac Roman text at the boundary with the toolkit: one byte is one UTF-16 character, so positions in
// stored text and positions in widgets stay equal.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::gfx {

// The UTF-16 character of one Mac Roman byte (bytes below 128 are ASCII and map to themselves).
char16_t macroman_to_unicode(unsigned char byte);

// The Mac Roman byte of a UTF-16 character, or -1 when the character has none.
int unicode_to_macroman(char16_t ch);

std::u16string macroman_to_utf16(std::string_view text);

// Characters without a Mac Roman byte become `replacement`, so the length never changes.
std::string utf16_to_macroman(std::u16string_view text, char replacement = '?');

}  // namespace tolvane::gfx
