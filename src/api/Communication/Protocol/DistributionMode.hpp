#pragma once
// How far a client spreads its work over the server processes of a system.

namespace Communication::Protocol {

enum class DistributionMode : int { Off = 0, Connection = 1, Statement = 2, All = 3 };

}  // namespace Communication::Protocol
