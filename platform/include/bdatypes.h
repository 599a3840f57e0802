// bdatypes.h — the value types of digital-TV tuning: the DVB system type, forward error
// correction methods and rates, modulation, and the kinds of content an MPEG-2 demultiplexer
// pin can carry from a transport stream (IMPEG2PIDMap::MapPID).
//
// Header only, values only; the interfaces that take them are in tuner.h and bdaiface.h.
#pragma once

#include <windef.h>

typedef enum DVBSystemType { DVB_Cable = 0, DVB_Terrestrial = 1, DVB_Satellite = 2 } DVBSystemType;

typedef enum FECMethod {
  BDA_FEC_METHOD_NOT_SET = -1,
  BDA_FEC_METHOD_NOT_DEFINED = 0,
  BDA_FEC_VITERBI = 1,
  BDA_FEC_RS_204_188 = 2,
} FECMethod;

typedef enum BinaryConvolutionCodeRate {
  BDA_BCC_RATE_NOT_SET = -1,
  BDA_BCC_RATE_NOT_DEFINED = 0,
  BDA_BCC_RATE_1_2 = 1,
  BDA_BCC_RATE_2_3 = 2,
  BDA_BCC_RATE_3_4 = 3,
} BinaryConvolutionCodeRate;

typedef enum ModulationType {
  BDA_MOD_NOT_SET = -1,
  BDA_MOD_NOT_DEFINED = 0,
  BDA_MOD_QPSK = 20,
} ModulationType;

typedef enum MEDIA_SAMPLE_CONTENT {
  MEDIA_TRANSPORT_PACKET = 0,
  MEDIA_ELEMENTARY_STREAM = 1,
  MEDIA_MPEG2_PSI = 2,
  MEDIA_TRANSPORT_PAYLOAD = 3,
} MEDIA_SAMPLE_CONTENT;
