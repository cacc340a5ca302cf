// The codes of sensed keys.
#pragma once
#include <cstdint>

using CommandCode = int16_t;

inline constexpr CommandCode CMD_NONE = 0;
inline constexpr CommandCode CMD_CONT = 11;
inline constexpr CommandCode CMD_JCFG = 12;
inline constexpr CommandCode CMD_QCFG = 13;
inline constexpr CommandCode CMD_MCFG = 14;
inline constexpr CommandCode CMD_INFO = 15;
inline constexpr CommandCode CMD_JPOP = 16;
inline constexpr CommandCode CMD_Q4OP = 17;
inline constexpr CommandCode CMD_MAOP = 18;
inline constexpr CommandCode CMD_F9 = 19;
inline constexpr CommandCode CMD_F10 = 20;
inline constexpr CommandCode CMD_SPACE = 21;
inline constexpr CommandCode CMD_TAB = 22;
inline constexpr CommandCode CMD_BS = 23;
inline constexpr CommandCode CMD_ESC = 27;
inline constexpr CommandCode CMD_RETURN = 28;
inline constexpr CommandCode CMD_ROLLUP = 54;
inline constexpr CommandCode CMD_ROLLDOWN = 55;
inline constexpr CommandCode CMD_UP = 58;
inline constexpr CommandCode CMD_LEFT = 59;
inline constexpr CommandCode CMD_RIGHT = 60;
inline constexpr CommandCode CMD_DOWN = 61;
inline constexpr CommandCode CMD_HOME = 62;
inline constexpr CommandCode CMD_HELP = 63;
