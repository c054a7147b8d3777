/*
 * Passes the calls on to one PtyTerminal, whose slave end is both the input and the output
 * descriptor.
 */
#include "test_terminal.h"

#include "pty_terminal.h"

struct TestTerminal::Impl {
    Impl(int columns, int rows) : pty(columns, rows) {}
    PtyTerminal pty;
};

TestTerminal::TestTerminal(int columns, int rows) : impl_(std::make_unique<Impl>(columns, rows))
{
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TestTerminal::~TestTerminal() = default;

int TestTerminal::in() const
{
    return impl_->pty.slave();
}

int TestTerminal::out() const
{
    return impl_->pty.slave();
}

void TestTerminal::type(const std::string &bytes)
{
    impl_->pty.type(bytes);
}

std::string TestTerminal::take_output()
{
    return impl_->pty.take_output();
}

void TestTerminal::discard_output()
{
    impl_->pty.take_output();
}
