// The SQL texts that Ctrl+F1 ... Ctrl+F12 insert into an editor until the
// user stores texts of his own (options/sqloptions/functionkeys). Each is a
// complete report query in the server's dialect.
#pragma once

enum FunctionKeyText {
    FunctionKeyCtrlF1,
    FunctionKeyCtrlF2,
    FunctionKeyCtrlF3,
    FunctionKeyCtrlF4, // also CTRL-F4Old
    FunctionKeyCtrlF4New,
    FunctionKeyCtrlF5Outdated, // an earlier release's default, replaced when found
    FunctionKeyCtrlF5,
    FunctionKeyCtrlF6, // also CTRL-F6Old
    FunctionKeyCtrlF6New,
    FunctionKeyCtrlF7,
    FunctionKeyCtrlF8,
    FunctionKeyCtrlF9,
    FunctionKeyCtrlF10,
    FunctionKeyCtrlF11,
    FunctionKeyCtrlF12,
    FunctionKeyTextCount
};

extern const char *const functionKeyTexts[FunctionKeyTextCount];
