-- wrk script: POSTs resting limit orders (BUY 1 at price 1, each holds 1 HKD)
-- until this thread has had WRK_LIMIT answers, then stops the thread.
wrk.method = "POST"
wrk.body = '{"exchange":"HKEX","symbol":"00700","side":"BUY","qty":1,"type":"Limit","price":1}'
wrk.headers["Content-Type"] = "application/json"

local limit = tonumber(os.getenv("WRK_LIMIT") or "1000")
local answers = 0

response = function(status, headers, body)
  answers = answers + 1
  if answers >= limit then
    wrk.thread:stop()
  end
end

done = function(summary, latency, requests)
  io.write(string.format("ANSWERS %d\n", summary.requests))
end
