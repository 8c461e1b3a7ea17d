// ODBC connection strings and the passwords inside them: built for the
// driver's parser in buffers that are cleared before they are freed, found
// for masking in traces, and overwritten where a connection string stands in
// a process's argument list.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Hands out blocks that are cleared before they go back, for texts that
// may hold a password.
template <class T>
struct WipingAllocator {
    typedef T value_type;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U> &)
    {}
    T *allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *p, size_t n)
    {
        explicit_bzero(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U> &) const
    {
        return true;
    }
};

template <class Char>
using SecretString = std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>>;

// A connection string built pair by pair, in narrow text (UTF-8, the tools
// and the driver) or UTF-16 (the script engine, and the console at its
// edge). A value goes in braces, with "}" written "}}", exactly when the
// driver's parser would read it otherwise after "KEY=": a ";" would end it
// and a "{" at its start would open a braced value. Anything else, "=", "}"
// and blanks included, reads back as it stands, so that a typed value can
// neither add a key nor lose a character. The text never lives in the
// object itself, only in blocks that are cleared when they are given back.
template <class Char>
class BasicConnectionString
{
public:
    typedef std::basic_string_view<Char> View;

    BasicConnectionString() { text_.reserve(128); }
    // Starts with text as it stands: a fixed pair, or a string the user wrote.
    explicit BasicConnectionString(View start) : BasicConnectionString() { text_.append(start); }
    BasicConnectionString(const BasicConnectionString &) = delete;
    BasicConnectionString &operator=(const BasicConnectionString &) = delete;

    static bool needs_braces(View value)
    {
        return !value.empty() && (value.front() == Char('{') || value.find(Char(';')) != View::npos);
    }

    // Appends KEY=value, after a ";" unless the text is still empty.
    BasicConnectionString &add(const char *key, View value)
    {
        if (!text_.empty())
            text_.push_back(Char(';'));
        for (const char *k = key; *k; ++k)
            text_.push_back(Char(*k));
        text_.push_back(Char('='));
        return append_value(value);
    }

    // Appends a value alone, in braces when it needs them.
    BasicConnectionString &append_value(View value)
    {
        if (!needs_braces(value)) {
            text_.append(value);
            return *this;
        }
        text_.push_back(Char('{'));
        for (Char c : value) {
            text_.push_back(c);
            if (c == Char('}'))
                text_.push_back(c);
        }
        text_.push_back(Char('}'));
        return *this;
    }

    // Appends text as it stands.
    BasicConnectionString &append(View text)
    {
        text_.append(text);
        return *this;
    }

    const Char *c_str() const { return text_.c_str(); }
    size_t size() const { return text_.size(); }
    View view() const { return View(text_); }
    // A copy in an ordinary string, for an interface that takes one; the
    // caller clears it when it held a password.
    std::basic_string<Char> str() const { return std::basic_string<Char>(text_.data(), text_.size()); }

private:
    SecretString<Char> text_;
};

typedef BasicConnectionString<char> ConnectionString;
typedef BasicConnectionString<char16_t> ConnectionString16;

// The value of every PWD or PASSWORD key (any case, blanks around the key
// allowed) as a [start, end) range of bytes. A braced value runs to its
// closing brace, "}}" standing for "}", so that it may hold ";".
std::vector<std::pair<size_t, size_t>> connstr_password_ranges(const char *connection_string);

// Overwrites those values with the fill byte (NUL or a blank, as the
// program overwrites its password option), so that the process list does
// not show them. The caller has taken its copy of the string before.
void connstr_blank_passwords(char *connection_string, char fill = '\0');

// The same for a server text, which is a whole connection string when it
// stands in braces (client_login); the braces stay, other texts are left
// as they are.
void connstr_blank_braced_passwords(char *server, char fill = '\0');
