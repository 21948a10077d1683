#include "FileLinks.h"

FileLinks LinksOf(HANDLE file) {
    // The count of names asks no right of the handle; the attributes ask FILE_READ_ATTRIBUTES.
    FILE_STANDARD_INFO standard;
    if (!::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
        return FileLinks::Unknown;
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FileLinks::ReparsePoint;
    return standard.NumberOfLinks > 1 ? FileLinks::HardLinked : FileLinks::OneName;
}
