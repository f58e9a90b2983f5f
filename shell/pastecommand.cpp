// File > Paste text: the clipboard typed into the machine.
#include <QClipboard>
#include <QGuiApplication>

#include "atari.h"
#include "commands.h"
#include "emuloop.h"
#include "paste.h"

void CMD_PasteText(CMainFrame &, int)
{
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    if (text.empty())
        return;
    // The typing state belongs to the thread that runs the machine.
    EMU_Post([text] { HostPaste_Type(text); });
}

void CMD_EnablePaste(CMainFrame &, int, CmdUI &ui)
{
    ui.enabled = (g_emuState & EMU_RUNNING) && Morvante_machineType != MT_5200;
}
