# Filled in by its own unit.
