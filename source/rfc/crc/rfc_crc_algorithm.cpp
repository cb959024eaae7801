/* CRC algorithm names: the enumeration the module start-up builds. */
#include "rfc/crc/rfc_crc_algorithm.h"

#include "pb/base/pb_enum.h"
#include "rfc/rfc_private.h"

namespace {
// Turns CRC algorithm constants into names and names into constants through one enumeration object
// shared by the whole file. Startup creates and fills it, both conversions read it, and shutdown
// releases it, so the conversions are valid only between startup and shutdown. Neither conversion
// checks that startup has run.
pbEnum *algorithmEnum = nullptr;
}

void rfc___CrcAlgorithmStartup(void)
{
    algorithmEnum = pbEnumCreate();
    // A new algorithm needs an entry here as well as a row in the CATALOGUE table of rfc_crc.cpp,
    // which the constant indexes directly; one left out here would be unknown to both conversions.
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC8);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC8_DARC);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC8_ICODE);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC8_ITU);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC8_ROHC);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC16_IBM);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC16_CCITT);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC16_CCITT_FALSE);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC16_DARC);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC16_DECT_R);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC16_DECT_X);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC16_X25);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC16_XMODEM);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC32_ADCCP);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC32_BZIP2);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC32_C);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC32_D);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC32_MPEG2);
    PB___ENUM_SET_ENUMERANT(algorithmEnum, RFC_CRC_ALGORITHM_CRC32_POSIX);
}

void rfc___CrcAlgorithmShutdown(void)
{
    pbEnumRelease(algorithmEnum);
    algorithmEnum = rfc___Invalid<pbEnum>();
}

extern "C" {

rfcCrcAlgorithm rfcCrcAlgorithmFromString(pbString *text)
{
    PB_ASSERT(text);
    return pbEnumParse(algorithmEnum, text);
}

pbString *rfcCrcAlgorithmToString(rfcCrcAlgorithm alg)
{
    // Keeps numbers outside the algorithm range from reaching the enumeration lookup.
    PB_ASSERT(RFC_CRC_ALGORITHM_OK( alg ));
    return pbEnumGenerate(algorithmEnum, alg);
}

}  // extern "C"
