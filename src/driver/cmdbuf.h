// The command buffer: the staging area of one engraver command (or one debug
// log line) inside the device block.
//
// At most 255 content bytes, so a text append always has room for its
// terminating zero. An append that would not fit writes nothing and sets
// fCmdOverflow; CmdSend then refuses the whole command. Only cbCmd says how
// much is valid: the buffer is not kept zero-terminated.
//
// A command is CmdReset, its appends, one CmdSend. Because the debug log uses
// the same buffer, nothing may be logged between a command's reset and send.
#pragma once

#include <cstdint>

namespace lumeric {

struct PDEVICE;

// Begins every escape command of the job language.
inline constexpr uint8_t kEsc = 0x1B;

void CmdReset(PDEVICE* dev);
void CmdAddText(PDEVICE* dev, const char* text);             // null appends nothing
void CmdAddBytes(PDEVICE* dev, const void* bytes, uint16_t count);
void CmdAddByte(PDEVICE* dev, uint16_t value);               // low 8 bits
void CmdAddWord(PDEVICE* dev, uint16_t value);               // high byte first
void CmdAddNumber(PDEVICE* dev, int16_t value);              // ASCII decimal
// Writes the buffer to the job in one write; 0 on overflow or spool failure.
int16_t CmdSend(PDEVICE* dev);
// Writes the buffer to the debug log when it is open and did not overflow.
void CmdWriteLog(PDEVICE* dev);

// The decimal form of CmdAddNumber into out (room for 7); answers its length.
int FormatDecimal(int16_t value, char* out);

}  // namespace lumeric
