#pragma once
// How list and verify show the findings of an archive: one line each, or one JSON document.

#include <string>

#include "ArchiveCheck.h"

// "error: entry 2 "%InstallDir%\a.txt": stored size is 0: ..." or "error: archive: ...",
// control characters shown as '?'.
std::string FindingLine(const archive::Finding& finding);

// The whole inspection as one JSON document (UTF-8, ends with a newline).
std::string InspectionJson(const std::string& path, const archive::ArchiveInspection& inspection);

// A JSON string literal, quotes included.
std::string JsonString(const std::string& text);
