// Reaches the C libraries and a page's model through the include folders their targets export.
#include "KvHalApi.h"
#include "KvService.h"
#include "TerminalListModel.h"

int main() {
    qelvo::TerminalListModel model;
    return model.rowCount() == 0 && KvHalHeadsetOnlineCount() == 0 ? 0 : 1;
}
