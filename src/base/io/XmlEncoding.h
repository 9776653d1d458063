// The encodings XML files come in, and the one the engine holds them in:
// every name and value of a document is UTF-8, whatever the file was
// written in (UTF-8, UTF-16 with a byte-order mark, ISO-8859-1,
// windows-1252).
//
// A value may hold bytes that XML has no character for (a control byte, a
// byte of no UTF-8 sequence: what a script stored). The writer writes each
// such byte as one character of a private-use block, U+10FF00 plus the
// byte, and marks the file with the instruction <?orvane-bytes?>, so the
// file stays XML that any reader reads, and the engine reads the bytes
// back as they were. Only files with that mark have their private-use
// characters read as bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class XmlEncoding {
public:
    enum class Kind { Utf8, Utf16LE, Utf16BE, Latin1, Windows1252, Unsupported };

    // The target of the instruction that marks a file holding bytes.
    static constexpr const char* BYTES_MARK = "orvane-bytes";
    // The first character of the private-use block of bytes.
    static constexpr unsigned BYTES_BASE = 0x10FF00;

    // The encoding of the text as XML tells it: its byte-order mark, else
    // the layout of its first "<", else the declaration's encoding name
    // (UTF-8 when there is none). name gets the declared name (empty when
    // there is none); markLength the length of the byte-order mark.
    static Kind detect(const char* text, size_t size, std::string& name, size_t& markLength);
    // The kind an encoding name stands for, by XML's rules (case ignored).
    static Kind fromName(std::string_view name);
    // For expat's unknown-encoding handler: the character of every byte of
    // the 8-bit encoding named (Latin-1 or windows-1252), control bytes
    // left as themselves for the parser to refuse. False for other names.
    static bool byteTable(std::string_view name, int map[256]);

    // The text (without its byte-order mark) as UTF-8, every character an
    // XML one: control characters XML has none for become the private-use
    // characters of their bytes, and a byte of no UTF-8 sequence in a
    // UTF-8 file is taken as windows-1252 (what editors on Windows write).
    // True when anything had to change.
    static bool toXmlUtf8(const char* text, size_t size, Kind kind, std::string& out);

    // The private-use characters of bytes in a value back to the bytes.
    // Writes to out (at most as long as the text); answers the length.
    static size_t decodeBytes(char* out, const char* text, size_t length);
    // True when the text holds one of them.
    static bool hasByteCharacters(std::string_view text);

    // Appends the character at text (of at most length bytes, not one of
    // the five XML escapes) so an XML reader reads it back: as itself when
    // it is a UTF-8 character XML allows; else its first byte (each byte of
    // a character of the private-use block of bytes) as a reference to the
    // block, setting escaped. Answers the bytes taken.
    static size_t appendCharacter(std::string& out, const char* text, size_t length, bool& escaped);

    // True for a name expat reads back as an element or attribute name.
    static bool isXmlName(std::string_view name);
    // True for a character XML 1.0 allows in a document.
    static bool isXmlChar(unsigned long code);
    // The character of the UTF-8 sequence at text (of at most length bytes)
    // and its length; length 0 when there is no valid sequence there.
    static unsigned long nextUtf8(const char* text, size_t length, size_t& used);
    static void appendUtf8(std::string& out, unsigned long code);
};
