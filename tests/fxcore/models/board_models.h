#pragma once
// The user model libraries the simulated board carries: small IR, NAM and DAZ
// slot lists with model files of our own, written with the fixture writers.
// The DAZ folder is also the factory source of the DAZ restore. The tool
// fx_make_board_models writes them into platform/tools/board/models.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// (path relative to the models folder: ir_data/, nam_data/ or daz/, content)
std::vector<std::pair<std::string, std::vector<uint8_t>>> BoardModels_Build(void);

// The type ids the lists register, by library.
extern const std::vector<uint32_t> kBoardIrTypes, kBoardNamTypes, kBoardDazTypes;
