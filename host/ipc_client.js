// Page side of the host bridge. Runs in the top frame at document start, before any page
// script, so the references it keeps cannot have been replaced by the page.
(function (label, windowLabel, key) {
  'use strict';
  var messageHandlers = window.webkit && window.webkit.messageHandlers;
  var handler = messageHandlers && messageHandlers.kestrova;
  if (!handler || Object.prototype.hasOwnProperty.call(window, '__KESTROVA_IPC__')) {
    return;
  }
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var callbacks = new Map();
  var listeners = new Map();
  var nextId = 1;

  function invoke(command, args) {
    var bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    var message;
    try {
      message = stringify({
        k: key,
        c: String(command),
        a: bytes ? null : args === undefined ? {} : args,
        b: bytes,
      });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then(function (reply) {
      if (typeof reply !== 'string' || reply.length === 0) {
        throw 'invalid reply from the host';
      }
      if (reply[0] === '1') {
        return parse(reply.slice(1));
      }
      throw reply.slice(1);
    });
  }

  function transformCallback(callback, once) {
    var id = nextId++;
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function removeListener(event, id) {
    var ids = listeners.get(event);
    if (!ids || !ids.delete(id)) {
      return Promise.resolve();
    }
    if (ids.size === 0) {
      listeners.delete(event);
    }
    callbacks.delete(id);
    return invoke('host:event|unlisten', { event: event }).then(
      function () {},
      function () {},
    );
  }

  function listen(event, callback) {
    event = String(event);
    var id = transformCallback(callback, false);
    var ids = listeners.get(event);
    if (!ids) {
      ids = new Set();
      listeners.set(event, ids);
    }
    ids.add(id);
    return invoke('host:event|listen', { event: event }).then(
      function () {
        return function unlisten() {
          return removeListener(event, id);
        };
      },
      function (error) {
        ids.delete(id);
        callbacks.delete(id);
        throw error;
      },
    );
  }

  function emit(event, payload) {
    return invoke('host:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('host:event|emit_to', {
      target: String(target),
      event: String(event),
      payload: payload === undefined ? null : payload,
    });
  }

  // Called by the host with the key, so that nothing else in the page can pose as the host.
  function deliver(deliveryKey, event, payload, source) {
    if (deliveryKey !== key) {
      return;
    }
    var ids = listeners.get(event);
    if (!ids) {
      return;
    }
    Array.from(ids).forEach(function (id) {
      var entry = callbacks.get(id);
      if (!entry) {
        return;
      }
      if (entry.once) {
        callbacks.delete(id);
      }
      try {
        entry.callback({ event: event, id: id, payload: payload, source: source });
      } catch (error) {
        setTimeout(function () {
          throw error;
        });
      }
    });
  }

  function windowOp(name) {
    return function () {
      return invoke('host:window|' + name, {});
    };
  }

  var api = Object.freeze({
    label: label,
    window: windowLabel,
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    listen: listen,
    emit: emit,
    emitTo: emitTo,
    windowOps: Object.freeze({
      show: windowOp('show'),
      hide: windowOp('hide'),
      center: windowOp('center'),
      close: windowOp('close'),
      setFocus: windowOp('set_focus'),
      startDragging: windowOp('start_dragging'),
      isVisible: windowOp('is_visible'),
      innerSize: windowOp('inner_size'),
      outerPosition: windowOp('outer_position'),
      scaleFactor: windowOp('scale_factor'),
      theme: windowOp('theme'),
    }),
    __deliver: deliver,
  });
  Object.defineProperty(window, '__KESTROVA_IPC__', { value: api, writable: false, configurable: false });

  document.addEventListener(
    'mousedown',
    function (event) {
      var target = event.target;
      if (event.button === 0 && target instanceof Element && target.hasAttribute('data-kestrova-drag-region')) {
        event.preventDefault();
        invoke('host:window|start_dragging', {}).catch(function () {});
      }
    },
    true,
  );
});
