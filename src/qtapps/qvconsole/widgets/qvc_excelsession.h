// ExcelSession: the spreadsheet a table export writes to. Empty until an
// export first uses it; whoever makes it owns it.
#pragma once

class ExcelSession
{
public:
    ExcelSession() = default;
    virtual ~ExcelSession() = default;
    ExcelSession(const ExcelSession &) = delete;
    ExcelSession &operator=(const ExcelSession &) = delete;
};
