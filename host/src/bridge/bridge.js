// The host's command bridge. Runs in the page's own world before any page script and defines
// the frozen global `__NORVANTA_HOST__`: invoke(command, args) → Promise, listen(event, cb) → unlisten.
// Only documents of the host's own content get it (the host refuses other callers as well).
(function () {
  'use strict';
  if (window.__NORVANTA_HOST__) return;
  if (location.origin !== '/*OWN_ORIGIN*/') return;

  /*QWEBCHANNEL_JS*/

  var nextCallId = 1;
  var pending = new Map();
  var listeners = new Map();

  function parsePayload(text) {
    if (text === '' || text === undefined || text === null) return null;
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  }

  var hostReady = new Promise(function (resolve, reject) {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      reject('cầu nối với máy chủ ứng dụng không sẵn sàng');
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var host = channel.objects.norvantaHost;
      host.commandFinished.connect(function (callId, ok, payload) {
        var call = pending.get(callId);
        if (!call) return;
        pending.delete(callId);
        if (ok) call.resolve(parsePayload(payload));
        else call.reject(String(payload));
      });
      host.hostEvent.connect(function (name, payload) {
        var handlers = listeners.get(name);
        if (!handlers) return;
        var value = parsePayload(payload);
        Array.from(handlers).forEach(function (handler) {
          try {
            handler(value);
          } catch (e) {
            console.error('[shell] lỗi khi xử lý sự kiện ' + name, e);
          }
        });
      });
      resolve(host);
    });
  });

  var api = {
    invoke: function (command, args) {
      var callId = nextCallId++;
      var json;
      try {
        json = JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        return Promise.reject('tham số không gửi được');
      }
      return new Promise(function (resolve, reject) {
        pending.set(callId, { resolve: resolve, reject: reject });
        hostReady.then(
          function (host) {
            host.invoke(callId, String(command), json);
          },
          function (error) {
            pending.delete(callId);
            reject(String(error));
          }
        );
      });
    },
    listen: function (event, handler) {
      var name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return function unlisten() {
        var handlers = listeners.get(name);
        if (handlers) handlers.delete(handler);
      };
    },
  };

  Object.defineProperty(window, '__NORVANTA_HOST__', {
    value: Object.freeze(api),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
