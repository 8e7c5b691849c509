/*
 * Runs the application on its built settings and embedded assets, returning its exit status.
 */
#include "core/app.hpp"
#include "core/assets.hpp"
#include "core/config.hpp"

int main() { return corvane::run_app(corvane::build_config(), corvane::embedded_assets()); }
