/* Message level names, kept in an enumeration table that the start-up hook builds. */
#include "pb/io/pb_message_level.h"

#include "pb/base/pb_enum.h"

namespace {
pbEnum *levelEnum = nullptr;
}

extern "C" {

void pb___MessageLevelStartup(void)
{
    levelEnum = pbEnumCreate();
    PB___ENUM_SET_ENUMERANT(levelEnum, PB_MESSAGE_LEVEL_DECORATIVE);
    PB___ENUM_SET_ENUMERANT(levelEnum, PB_MESSAGE_LEVEL_NORMAL);
    PB___ENUM_SET_ENUMERANT(levelEnum, PB_MESSAGE_LEVEL_WARNING);
    PB___ENUM_SET_ENUMERANT(levelEnum, PB_MESSAGE_LEVEL_ERROR);
}

void pb___MessageLevelShutdown(void)
{
    pbEnumRelease(levelEnum);
    levelEnum = nullptr;
}

pbString *pbMessageLevelToString(PB_INT level)
{
    PB_ASSERT(PB_MESSAGE_LEVEL_OK( level ));
    return pbEnumGenerate(levelEnum, level);
}

PB_INT pbMessageLevelFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbEnumParse(levelEnum, pbs);
}

}  // extern "C"
