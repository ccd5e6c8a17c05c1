-- wrk script: POST /orders with a fresh client order id per request (the
-- prefix from WRK_PREFIX keeps runs apart), and the summary line of
-- bench/http/post.lua.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local prefix = os.getenv("WRK_PREFIX") or "b"
local counter = 0

request = function()
  counter = counter + 1
  local body = string.format(
    '{"client_order_id":"%s-%d","exchange":"HKEX","symbol":"00700","side":"BUY","qty":1,"type":"Limit","price":1}',
    prefix, counter)
  return wrk.format(nil, nil, nil, body)
end

done = function(summary, latency, requests)
  local seconds = summary.duration / 1000000
  local e = summary.errors
  io.write(string.format("RESULT %.0f %.3f %.3f %d %d\n",
    summary.requests / seconds,
    latency:percentile(50) / 1000,
    latency:percentile(99) / 1000,
    summary.requests,
    e.connect + e.read + e.write + e.status + e.timeout))
end
