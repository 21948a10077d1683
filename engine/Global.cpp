#include "Global.h"

std::string SourceDir;
std::string InstallDir;
int32_t BytesTotal = 0;
int32_t BytesDone = 0;
