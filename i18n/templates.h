#pragma once
// The catalog's templates (its texts with "{}" in them), most specific first: the ones Shown tries
// on a text the catalog does not hold whole. wren-templates writes the definition from the
// template catalog at build time, so the list always matches what the sources mark; a program
// links the one made from wren's sources, a test the one made from its own catalog.
#include <span>

namespace wren {

std::span<const char* const> CatalogTemplates();

}  // namespace wren
