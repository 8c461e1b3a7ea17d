// MacroActionListener: whoever runs a macro when its action is triggered.
// Header only, so that the database view below the macros can implement it.
#pragma once

class MacroAction;

class MacroActionListener
{
public:
    virtual void macroActionTriggered(MacroAction *action) = 0;

protected:
    // Never deleted through the interface.
    ~MacroActionListener() = default;
};
