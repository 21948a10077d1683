#include "FileLinks.h"

FileLinks LinksOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info))
        return FileLinks::Unknown;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FileLinks::ReparsePoint;
    return info.nNumberOfLinks > 1 ? FileLinks::HardLinked : FileLinks::OneName;
}
