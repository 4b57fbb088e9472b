#pragma once
// The files the simulated board carries for patches, settings and the device
// identity, built with the real Pack and settings serializer. The tool
// fx_make_factory writes them into platform/tools/board/factory.
#include <string>
#include <utility>
#include <vector>

// (path relative to the factory folder, content)
std::vector<std::pair<std::string, std::string>> FactoryFiles_Build(void);
