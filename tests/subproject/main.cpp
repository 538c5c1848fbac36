// Reaches the C libraries and a page's model through the include folders their targets export.
#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"
#include "terminal/TerminalListModel.h"

int main() {
    qelvo::TerminalListModel model;
    return model.rowCount() == 0 && KvHalHeadsetOnlineCount() == 0 ? 0 : 1;
}
