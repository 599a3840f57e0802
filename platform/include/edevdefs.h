// edevdefs.h — the codes of external devices (DV camcorders and tape decks): capabilities,
// device types, rates, transport modes and status items, as IAMExtDevice, IAMExtTransport and
// IAMTimecodeReader (strmif.h) take and answer them.
//
// Header only, constants only; any thread.
#pragma once

#define ED_BASE 0x1000L

#define ED_DEVCAP_DEVICE_TYPE 0x00001007
#define ED_DEVTYPE_VCR 0x00001008
#define ED_DEVCAP_TIMECODE_READ 0x00001019
#define ED_DEVCAP_NORMAL_RATE 0x00001023
#define ED_RATE_25 0x00001025
#define ED_RATE_2997 0x00001026
#define ED_RATE_30 0x00001027

#define ED_MODE_PLAY 0x000010C8
#define ED_MODE_STOP 0x000010C9
#define ED_MODE_FREEZE 0x000010CA
#define ED_MODE_FF 0x000010CC
#define ED_MODE_REW 0x000010CD
#define ED_MODE_RECORD 0x000010CE
#define ED_MODE_STEP_FWD 0x000010D0
#define ED_MODE_STEP_REV 0x00001329

#define ED_MEDIA_TYPE 0x000011FF
