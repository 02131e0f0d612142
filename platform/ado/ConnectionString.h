#pragma once
// The connection-string reader (ado/ConnectionString.h) under the names the layer's own files use.
#include "ado/ConnectionString.h"

namespace ado::detail {

using ado::ConnectionSettings;
using ado::Engine;
using ado::EngineName;
using ado::EngineSource;
using ado::ParseConnectionString;
using ado::WithoutPassword;

}  // namespace ado::detail
