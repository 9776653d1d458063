// Character sets of the text preprocessor.
#include "render/PreprocessorCharSet.h"

#include "base/log/Log.h"

namespace {

void addRange(PreprocessorCharSet& set, int first, int last)
{
    // The int counter lets a range end at 255; an unsigned char would wrap to 0 and loop forever.
    for (int c = first; c <= last; ++c)
        set.add(static_cast<unsigned char>(c));
}

// True when bits 5 and 6 are both clear: 1 to 31 are class codes, 128 to 159 their negated forms.
bool isCode(unsigned char c) { return (c & 0x60) == 0; }

} // namespace

// Reads left to right; a rejected code returns what was gathered so far, so the caller gets a
// partial set.
PreprocessorCharSet PreprocessorCharSet::fromDescription(const char* description)
{
    PreprocessorCharSet set;
    // Unsigned bytes make values from 128 up compare and add as themselves, not as negatives.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(description);
    while (*s) {
        if (isCode(*s)) {
            if (*s & 0x80) {
                Log::getInstance() << "Preprocessor:: Negated special sequences not allowed in charset definitions"
                                   << "\n";
                return set;
            }
            switch (*s & 0x1f) {
            case 1:
                set.add(' ');
                set.add('\t');
                break;
            case 3:
                set.add(' ');
                set.add('\t');
                set.add('\n');
                break;
            case 5:
                addRange(set, 'a', 'z');
                addRange(set, 'A', 'Z');
                break;
            case 6:
                addRange(set, 'a', 'z');
                addRange(set, 'A', 'Z');
                set.add(' ');
                set.add('\t');
                set.add('\n');
                break;
            case 7:
                addRange(set, '0', '9');
                break;
            case 9:
                set.add('\t');
                break;
            case 10:
                set.add('\n');
                break;
            default:
                // Reached by 2, 4, 8, 11 and 12.
                if ((*s & 0x1f) < 13) {
                    Log::getInstance() << "Preprocessor:: Special sequence not allowed in charset definitions"
                                       << "\n";
                    return set;
                }
                break; // 13 to 31 carry no meaning here
            }
            ++s;
        } else if (s[1] == '-' && s[2] != 0 && !isCode(s[2]) && s[2] >= s[0]) {
            // Both ends are included. A '-' that is last, or followed by a code or a smaller byte,
            // is a literal: "z-a" adds 'z', '-' and 'a'.
            addRange(set, s[0], s[2]);
            s += 3;
        } else {
            set.add(*s);
            ++s;
        }
    }
    return set;
}

const PreprocessorCharSet& PreprocessorCharSet::operators()
{
    // "+-*" is no range because '*' (42) is below '+' (43), so all three are added singly;
    // reordering could create one.
    static const PreprocessorCharSet set = fromDescription("+-*/\\^<>=`~:.?@#&!%|");
    return set;
}

const PreprocessorCharSet& PreprocessorCharSet::brackets()
{
    static const PreprocessorCharSet set = fromDescription("()[]{}");
    return set;
}

const PreprocessorCharSet& PreprocessorCharSet::identifiers()
{
    // Code 5 gives the ASCII letters, code 7 the digits, then a literal underscore.
    static const PreprocessorCharSet set = fromDescription("\005\007_");
    return set;
}
