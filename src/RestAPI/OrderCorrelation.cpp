// Order answers meet their waiting HTTP requests by request id. The callback
// and the time limit race for the pending entry; whichever takes it answers.

#include "RestAPI/ApiErrors.h"
#include "RestAPI/RestService.h"
#include "RestAPI/SessionRecords.h"
#include "common/Log.h"

namespace Veko::Gateway {

RestService::AsyncRspForOrder RestService::orderAnswer(int requestId, const RspInfoField& info,
                                                       const std::string& orderId) {
  AsyncRspForOrder rsp;
  rsp.requestID = requestId;
  rsp.errorID = info.ErrorID;
  if (info.ErrorID != 0) {
    rsp.errorMsg = fieldText(info.ErrorMsg);
  } else {
    rsp.orderID = orderId;
  }
  return rsp;
}

bool RestService::completeOrder(const AsyncRspForOrder& rsp) {
  std::shared_ptr<PendingAnswer> entry;
  {
    std::lock_guard<std::mutex> lock(m_OrderReqsMutex);
    entry = takePending(m_AsyncReqsForOrder, rsp.requestID);
  }
  if (!entry) return false;
  JsonDoc answer;
  answer.putInt("error_id", rsp.errorID);
  answer.putString("error_msg", rsp.errorMsg);
  answer.putString("order_id", rsp.orderID);
  writeAnswer(entry->exchange, answer, entry->keepAlive);
  return true;
}

void RestService::onOrderTimeout(int requestId, const PendingAnswer* expected) {
  std::shared_ptr<PendingAnswer> entry;
  {
    std::lock_guard<std::mutex> lock(m_OrderReqsMutex);
    entry = takePending(m_AsyncReqsForOrder, requestId, expected);
  }
  if (entry) writeError(entry->exchange, kReqTimeout, entry->keepAlive);
}

void RestService::onRspOrderInsert(int requestId, bool, const OrderInsertField* insert,
                                   const RspInfoField* info) {
  if (info == nullptr) return;
  if (info->ErrorID != 0 && insert != nullptr) {
    std::lock_guard<std::mutex> lock(m_DataMutex);
    m_RejectedOrders[fieldText(insert->UserOrdID)].push_back(makeRejectedOrder(*insert, *info));
  }
  if (insert == nullptr) return;
  // On success the front puts the new order's id where an error text would be.
  if (!completeOrder(orderAnswer(requestId, *info, fieldText(info->ErrorMsg)))) {
    LOG_WARN_GBK("", "onRspOrderInsert, not found in m_AsyncReqsForOrder [rid|%d] [Account|%s] [Symbol|%s]",
                 requestId, fieldText(insert->Acct).c_str(), fieldText(insert->Code).c_str());
  }
}

void RestService::onRspOrderUpdate(int requestId, bool, const OrderUpdateField* update,
                                   const RspInfoField* info) {
  if (info == nullptr || update == nullptr) return;
  if (!completeOrder(orderAnswer(requestId, *info, fieldText(update->OrdID)))) {
    LOG_WARN_GBK("", "onRspOrderUpdate, not found in m_AsyncReqsForOrder [rid|%d] [Account|%s] [Symbol|%s]",
                 requestId, fieldText(update->Acct).c_str(), fieldText(update->Code).c_str());
  }
}

void RestService::onRspOrderCancel(int requestId, bool, const OrderCancelField* cancel,
                                   const RspInfoField* info) {
  if (info == nullptr || cancel == nullptr) return;
  if (!completeOrder(orderAnswer(requestId, *info, fieldText(cancel->OrdID)))) {
    LOG_WARN_GBK("", "onRspOrderCancel, not found in m_AsyncReqsForOrder [rid|%d] [Account|%s] [Symbol|%s]",
                 requestId, fieldText(cancel->Acct).c_str(), fieldText(cancel->Code).c_str());
  }
}

// The front refuses a request it cannot even read with the general error
// reply, which names the request id but echoes no record. For an order
// request that is as definite an answer as any: the client is told at once
// instead of waiting for a time-out that would leave the outcome in doubt.
// Other ids (the synchronisation's 0, an account refresh) are not order
// requests and find nothing here. An error reply that claims success (error
// id 0) says nothing definite, and the request keeps waiting.
void RestService::onRspError(int requestId, bool, const RspInfoField* info) {
  if (info == nullptr || info->ErrorID == 0) return;
  AsyncRspForOrder rsp;
  rsp.requestID = requestId;
  rsp.errorID = info->ErrorID;
  rsp.errorMsg = fieldText(info->ErrorMsg);
  completeOrder(rsp);
}

}  // namespace Veko::Gateway
