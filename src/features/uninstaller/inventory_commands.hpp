// The inventory's commands of folder sizes and system status.
#pragma once

#include <span>

#include "kit/command_table.hpp"

namespace qy {

// qy_calculate_app_size, qy_calculate_app_sizes_batch, qy_get_system_status.
std::span<const CommandEntry> inventory_commands();

}  // namespace qy
