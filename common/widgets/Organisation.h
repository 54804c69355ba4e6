#pragma once

// The settings identity both programs share: each keeps its settings under
// this organisation and its own application name.
namespace startup {

constexpr const char *OrganisationName = "Corvida S.R.L.";
constexpr const char *OrganisationDomain = "corvida.example";

} // namespace startup
