#pragma once

namespace qelvo::app {

/**
 * Fills the ports' PIN asker with the console's dialog ("写入口令", the text hidden as it is typed)
 * over the active window, and tells a refusal the operator did not choose in a "提示" box.
 */
void installPinDialog();

} // namespace qelvo::app
