// StdRedirector: takes over the buffer of a standard stream and hands every
// write to a callback at once, keeping nothing itself. The stream gets its
// old buffer back when the redirector goes.
#pragma once

#include <ios>
#include <ostream>
#include <streambuf>

class MainWindow;

template <typename Char>
class StdRedirector : public std::basic_streambuf<Char>
{
public:
    using Traits = typename std::basic_streambuf<Char>::traits_type;
    using Callback = void (*)(const Char *text, std::streamsize length, MainWindow *owner, bool flag);

    StdRedirector(std::basic_ostream<Char> &stream, Callback callback, MainWindow *owner, bool flag)
        : m_stream(&stream), m_callback(callback), m_owner(owner), m_flag(flag)
    {
        m_previous = stream.rdbuf(this);
    }

    ~StdRedirector() override { m_stream->rdbuf(m_previous); }

    StdRedirector(const StdRedirector &) = delete;
    StdRedirector &operator=(const StdRedirector &) = delete;

protected:
    std::streamsize xsputn(const Char *s, std::streamsize n) override
    {
        m_callback(s, n, m_owner, m_flag);
        return n;
    }

    typename Traits::int_type overflow(typename Traits::int_type c) override
    {
        if (!Traits::eq_int_type(c, Traits::eof())) {
            const Char one = Traits::to_char_type(c);
            m_callback(&one, 1, m_owner, m_flag);
        }
        return Traits::not_eof(c);
    }

private:
    std::basic_ostream<Char> *m_stream;
    std::basic_streambuf<Char> *m_previous;
    Callback m_callback;
    MainWindow *m_owner;
    bool m_flag;
};
