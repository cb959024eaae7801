/* The catalogue of named CRC algorithms with fixed parameters. */
#pragma once

#include "pb/base/pb_string.h"

/* Numbers the CRC variants as consecutive integers from 0 to 18, so that a plain integer carries
   the choice. A range test then tells whether a value is in the catalogue, and two functions
   convert between the values and their text form. */
PB_EXTERN_C_BEGIN

typedef PB_INT rfcCrcAlgorithm;

#define RFC_CRC_ALGORITHM_CRC8 ((rfcCrcAlgorithm)0)
#define RFC_CRC_ALGORITHM_CRC8_DARC ((rfcCrcAlgorithm)1)
#define RFC_CRC_ALGORITHM_CRC8_ICODE ((rfcCrcAlgorithm)2)
#define RFC_CRC_ALGORITHM_CRC8_ITU ((rfcCrcAlgorithm)3)
#define RFC_CRC_ALGORITHM_CRC8_ROHC ((rfcCrcAlgorithm)4)
#define RFC_CRC_ALGORITHM_CRC16_IBM ((rfcCrcAlgorithm)5)
#define RFC_CRC_ALGORITHM_CRC16_CCITT ((rfcCrcAlgorithm)6)
#define RFC_CRC_ALGORITHM_CRC16_CCITT_FALSE ((rfcCrcAlgorithm)7)
#define RFC_CRC_ALGORITHM_CRC16_DARC ((rfcCrcAlgorithm)8)
#define RFC_CRC_ALGORITHM_CRC16_DECT_R ((rfcCrcAlgorithm)9)
#define RFC_CRC_ALGORITHM_CRC16_DECT_X ((rfcCrcAlgorithm)10)
#define RFC_CRC_ALGORITHM_CRC16_X25 ((rfcCrcAlgorithm)11)
#define RFC_CRC_ALGORITHM_CRC16_XMODEM ((rfcCrcAlgorithm)12)
#define RFC_CRC_ALGORITHM_CRC32_ADCCP ((rfcCrcAlgorithm)13)
#define RFC_CRC_ALGORITHM_CRC32_BZIP2 ((rfcCrcAlgorithm)14)
#define RFC_CRC_ALGORITHM_CRC32_C ((rfcCrcAlgorithm)15)
#define RFC_CRC_ALGORITHM_CRC32_D ((rfcCrcAlgorithm)16)
#define RFC_CRC_ALGORITHM_CRC32_MPEG2 ((rfcCrcAlgorithm)17)
#define RFC_CRC_ALGORITHM_CRC32_POSIX ((rfcCrcAlgorithm)18)

/* Correct only while the values have no gaps and CRC32_POSIX is the highest: 18 passes, while 19
   and the -1 of a failed rfcCrcAlgorithmFromString do not. The argument is evaluated twice, so it
   must have no side effects. */
#define RFC_CRC_ALGORITHM_OK(alg) ((alg) >= 0 && (alg) <= RFC_CRC_ALGORITHM_CRC32_POSIX)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
rfcCrcAlgorithm rfcCrcAlgorithmFromString(pbString *text);
pbString *rfcCrcAlgorithmToString(rfcCrcAlgorithm alg);

PB_EXTERN_C_END
